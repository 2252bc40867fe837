// Screens that keep state for one service key it by the API object they work through: a new API
// object means another account or another service, and what was typed for the old one must not
// be sent through the new one. The numbers only tell API objects apart; they mean nothing else.

const generations = new WeakMap<object, number>();
let lastGeneration = 0;

/** A number drawn once for each API object. */
export function apiGeneration(api: object): number {
  let generation = generations.get(api);
  if (generation === undefined) {
    lastGeneration += 1;
    generation = lastGeneration;
    generations.set(api, generation);
  }
  return generation;
}
