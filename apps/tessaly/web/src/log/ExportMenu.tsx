import { useEffect, useRef, useState } from "preact/hooks";

export interface ExportMenuProps {
  onCopyAll: () => void;
  onExportCsv: () => void;
  onExportDetails: () => void;
  /** Offered while there is a session recording to export. */
  onExportRecording?: () => void;
}

/** The log's "Export" button and its menu; choosing an item or pressing anywhere outside closes the menu. */
export function ExportMenu({ onCopyAll, onExportCsv, onExportDetails, onExportRecording }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!anchor.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => document.removeEventListener("mousedown", closeOutside);
  }, [open]);

  const choose = (action: () => void) => () => {
    action();
    setOpen(false);
  };

  return (
    <div ref={anchor} class="export-menu-anchor">
      <button type="button" aria-expanded={open} class="small-button" onClick={() => setOpen(!open)}>
        Export
      </button>
      {open && (
        <div role="menu" class="export-menu">
          <button type="button" role="menuitem" class="menu-item" onClick={choose(onCopyAll)}>
            Copy All to Clipboard
          </button>
          <button type="button" role="menuitem" class="menu-item" onClick={choose(onExportCsv)}>
            Export to CSV
          </button>
          <button type="button" role="menuitem" class="menu-item" onClick={choose(onExportDetails)}>
            Export with details (CSV)
          </button>
          {onExportRecording && (
            <button type="button" role="menuitem" class="menu-item" onClick={choose(onExportRecording)}>
              Export Recording to CSV
            </button>
          )}
        </div>
      )}
    </div>
  );
}
