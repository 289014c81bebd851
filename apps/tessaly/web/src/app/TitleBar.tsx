export interface TitleBarProps {
  title: string;
  onInfo: () => void;
}

export function TitleBar({ title, onInfo }: TitleBarProps) {
  return (
    <header class="title-bar">
      <span class="title-bar-title">{title}</span>
      <div class="title-bar-buttons">
        <button type="button" aria-label="Info" class="square-button" onClick={onInfo}>
          i
        </button>
      </div>
    </header>
  );
}
