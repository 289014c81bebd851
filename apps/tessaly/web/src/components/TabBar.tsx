import type { CSSProperties } from "preact";

export type Tab = "scan" | "device" | "log";

const tabs: readonly { id: Tab; label: string }[] = [
  { id: "scan", label: "Scan" },
  { id: "device", label: "Device" },
  { id: "log", label: "Log" },
];

const navStyle: CSSProperties = {
  padding: "6px 12px",
  paddingBottom: "calc(6px + env(safe-area-inset-bottom))",
  background: "var(--card)",
  borderTop: "1px solid var(--border)",
  flexShrink: "0",
};

const trackStyle: CSSProperties = {
  display: "flex",
  gap: "2px",
  padding: "3px",
  borderRadius: "8px",
  background: "var(--bg)",
  border: "1px solid var(--border-light)",
};

export interface TabBarProps {
  active: Tab;
  onSelect: (tab: Tab) => void;
}

/** The narrow layout's bottom navigation: a segmented control of three equal buttons. */
export function TabBar({ active, onSelect }: TabBarProps) {
  return (
    <nav style={navStyle}>
      <div role="tablist" style={trackStyle}>
        {tabs.map(({ id, label }) => {
          const isActive = id === active;
          return (
            <button
              key={id}
              id={id}
              type="button"
              role="tab"
              aria-selected={isActive}
              onClick={() => onSelect(id)}
              style={{
                flex: "1",
                borderRadius: "6px",
                fontWeight: isActive ? "700" : "500",
                background: isActive ? "var(--border)" : "transparent",
                color: isActive ? "var(--text)" : "var(--text-muted)",
              }}
            >
              {label}
            </button>
          );
        })}
      </div>
    </nav>
  );
}
