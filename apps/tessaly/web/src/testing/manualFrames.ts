/** Frames run only when the test says so. */
export class ManualFrames {
  private queue: (() => void)[] = [];
  readonly schedule = (callback: () => void) => {
    this.queue.push(callback);
  };
  get pending(): number {
    return this.queue.length;
  }
  run(): void {
    const due = this.queue;
    this.queue = [];
    due.forEach((callback) => callback());
  }
}
