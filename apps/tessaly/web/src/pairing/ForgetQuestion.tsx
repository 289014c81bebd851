export interface ForgetQuestionProps {
  deviceName: string;
  onForget: () => void;
  onCancel: () => void;
}

/** What Forget asks first: the device's pairing goes, and its link with it. */
export function ForgetQuestion({ deviceName, onForget, onCancel }: ForgetQuestionProps) {
  return (
    <span class="forget-question" role="alertdialog" aria-label={`Forget ${deviceName}?`}>
      Forget {deviceName}? Its pairing goes and it is disconnected.
      <button type="button" class="small-button danger-button" onClick={onForget}>
        Forget it
      </button>
      <button type="button" class="small-button" onClick={onCancel}>
        Cancel
      </button>
    </span>
  );
}
