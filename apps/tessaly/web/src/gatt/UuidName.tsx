import { useState } from "preact/hooks";

export interface UuidNameProps {
  uuid: string;
  name: string | undefined;
  /** Stores the user's own name for the UUID; a blank one removes it. */
  onRename: (uuid: string, name: string) => void;
}

/** The name beside a UUID, with a pencil that turns it into a field for the user's own name. */
export function UuidName({ uuid, name, onRename }: UuidNameProps) {
  const [draft, setDraft] = useState<string | null>(null);
  if (draft !== null) {
    return (
      <input
        type="text"
        class="uuid-name-field"
        aria-label={`Name for ${uuid}`}
        placeholder="name"
        value={draft}
        ref={(field) => field?.focus()}
        onInput={(event) => setDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            onRename(uuid, draft);
            setDraft(null);
          } else if (event.key === "Escape") {
            setDraft(null);
          }
        }}
        onBlur={() => setDraft(null)}
      />
    );
  }
  return (
    <span class="uuid-name">
      {name !== undefined && <span class="uuid-name-text">{name}</span>}
      <button
        type="button"
        class="rename-button"
        aria-label={`Name ${uuid}`}
        title="Give this UUID a name of your own"
        onClick={() => setDraft(name ?? "")}
      >
        {"\u270E"}
      </button>
    </span>
  );
}
