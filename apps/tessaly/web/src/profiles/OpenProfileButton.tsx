import { useRef } from "preact/hooks";

export interface OpenProfileButtonProps {
  /** The chosen file's text, as it is read: the read may fail (the file went, or cannot be read). */
  onOpen: (text: Promise<string>) => void;
}

/** "Open device profile…": the page reads the chosen file and hands its text to the back end, which lists the twin. */
export function OpenProfileButton({ onOpen }: OpenProfileButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" class="open-profile-button" onClick={() => input.current?.click()}>
        Open device profile…
      </button>
      <input
        ref={input}
        type="file"
        accept=".json,application/json"
        class="profile-file-input"
        data-testid="profile-file"
        onChange={(event) => {
          const field = event.currentTarget;
          const file = field.files?.[0];
          if (!file) return;
          // The same file can be chosen again once this one has been read, or failed to be.
          onOpen(file.text().finally(() => (field.value = "")));
        }}
      />
    </>
  );
}
