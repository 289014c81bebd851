// How long the object URL of a download stays valid; the web view copies the data when the download starts.
const kRevokeDelayMs = 10_000;

/** Hands an in-memory file to the web view as a download under `fileName`. */
export function downloadText(fileName: string, text: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), kRevokeDelayMs);
}
