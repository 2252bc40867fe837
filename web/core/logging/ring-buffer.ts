// A fixed-size buffer that keeps the newest entries and overwrites the
// oldest one when it is full.

export class RingBuffer<T> {
  readonly capacity: number;
  #items: (T | undefined)[];
  #start = 0;
  #size = 0;

  constructor(capacity: number) {
    if (!Number.isInteger(capacity) || capacity < 1) {
      throw new RangeError('RingBuffer capacity must be a positive integer.');
    }
    this.capacity = capacity;
    this.#items = new Array<T | undefined>(capacity);
  }

  size(): number {
    return this.#size;
  }

  push(item: T): void {
    const index = (this.#start + this.#size) % this.capacity;
    this.#items[index] = item;
    if (this.#size < this.capacity) this.#size += 1;
    else this.#start = (this.#start + 1) % this.capacity;
  }

  /** The newest `n` entries (all by default), oldest first. */
  toArray(n?: number): T[] {
    const count = n === undefined ? this.#size : Math.max(0, Math.min(this.#size, Math.floor(n)));
    const out: T[] = [];
    for (let i = this.#size - count; i < this.#size; i += 1) {
      out.push(this.#items[(this.#start + i) % this.capacity] as T);
    }
    return out;
  }

  clear(): void {
    this.#items = new Array<T | undefined>(this.capacity);
    this.#start = 0;
    this.#size = 0;
  }
}
