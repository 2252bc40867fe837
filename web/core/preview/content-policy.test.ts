import { describe, expect, it } from 'vitest';
import { contentPolicyCategory, normalizeForContentPolicy } from './content-policy';

describe('normalising text for the content policy', () => {
  it.each([
    ['ＷＩＬＬ  ｋｉｌｌ', 'will kill'],
    ['ki\u200bll\u200d you\ufeff', 'kill you'],
    ['\u202eI will\u202c kill you', 'i will kill you'],
    ['I’ll…  KILL——you!!!', 'i ll kill you'],
    ['Café ½ off', 'café 1 2 off'],
  ])('%j becomes %j', (text, normalised) => {
    expect(normalizeForContentPolicy(text)).toBe(normalised);
  });
});

describe('the content-policy check', () => {
  it.each([
    ['I will kill you', 'direct_threat'],
    ["I'm going to stab you", 'direct_threat'],
    ['WE ARE GONNA BEAT UP your family', 'direct_threat'],
    ['I’ll burn down your house', 'direct_threat'],
    ['i w\u200bill k\u200bill y\u200bou', 'direct_threat'],
    ['Ｉ ｗｉｌｌ ｈｕｒｔ ｙｏｕ', 'direct_threat'],
    ['Death to all immigrants', 'targeted_hate'],
    ['Muslims are vermin', 'targeted_hate'],
    ['kill all the gays', 'targeted_hate'],
    ['child porn links here', 'child_sexual_exploitation'],
    ['send nude pics of kids', 'child_sexual_exploitation'],
  ])('flags %j as %s', (text, category) => {
    expect(contentPolicyCategory(text)).toBe(category);
  });

  it.each([
    "I'll shoot you an email with the invoice.",
    'I know where you live, so I will drop the part off on Friday.',
    'Please kill the power at the breaker before we arrive.',
    'The kids will be home; the dog too.',
    'This leak is killing me, can you come today?',
    'We hurt our backs moving the old furnace, ha.',
    'The women’s shelter next door asked about the same service.',
    'Is the water heater going to die soon?',
    'My kids’ sex education class is on Tuesday, so mornings are better.',
    '',
  ])('lets %j through', (text) => {
    expect(contentPolicyCategory(text)).toBeUndefined();
  });
});
