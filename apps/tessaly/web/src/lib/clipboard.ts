/** Writes text to the system clipboard; the promise rejects when the web view refuses. */
export function copyText(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
