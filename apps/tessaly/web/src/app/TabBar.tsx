export type Tab = "scan" | "device" | "log";

const tabs: readonly { id: Tab; label: string }[] = [
  { id: "scan", label: "Scan" },
  { id: "device", label: "Device" },
  { id: "log", label: "Log" },
];

export interface TabBarProps {
  active: Tab;
  onSelect: (tab: Tab) => void;
}

/** The narrow layout's bottom navigation: a segmented control of three equal buttons. */
export function TabBar({ active, onSelect }: TabBarProps) {
  return (
    <nav class="tab-bar">
      <div role="tablist" class="tab-track">
        {tabs.map(({ id, label }) => (
          <button
            key={id}
            id={id}
            type="button"
            role="tab"
            class="tab"
            aria-selected={id === active}
            onClick={() => onSelect(id)}
          >
            {label}
          </button>
        ))}
      </div>
    </nav>
  );
}
