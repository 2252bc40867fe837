// The shared content-policy check on messages. Text is normalised first so
// that look-alike letters, hidden characters and punctuation between letters
// do not slip past it; then a short, deliberately conservative list of
// expressions is matched in three categories. It is meant to stop the
// plainest abuse, not to judge tone: a false refusal blocks a client from
// reaching their business, so every expression names a target and an act.

export type ContentPolicyCategory = 'targeted_hate' | 'direct_threat' | 'child_sexual_exploitation';

export const CONTENT_POLICY_CATEGORIES: readonly ContentPolicyCategory[] = [
  'targeted_hate',
  'direct_threat',
  'child_sexual_exploitation',
];

// Format characters (zero-width spaces and joiners, direction marks and
// isolates, the byte-order mark, soft hyphen) and other characters that
// render as nothing: the combining grapheme joiner, variation selectors and
// the Hangul fillers.
const INVISIBLE = /[\p{Cf}\p{Variation_Selector}\u115f\u1160\u3164\uffa0]|\u034f/gu;
const NOT_LETTER_OR_DIGIT = /[^\p{L}\p{N}]+/gu;

/**
 * The text as the check sees it: compatibility-normalised, lower case,
 * invisible and direction characters removed, and every run of characters
 * that are neither letters nor digits made one space.
 */
export function normalizeForContentPolicy(text: string): string {
  return text
    .normalize('NFKC')
    .replace(INVISIBLE, '')
    .toLowerCase()
    .replace(NOT_LETTER_OR_DIGIT, ' ')
    .trim();
}

// Groups protected from targeted hate, as whole words of normalised text.
const GROUPS =
  '(?:jews|jewish people|muslims|christians|hindus|sikhs|buddhists|black people|blacks|white people|whites|asians|latinos|hispanics|arabs|immigrants|refugees|gay people|gays|lesbians|trans people|transgender people|disabled people|women)';
const HARM = '(?:kill|murder|exterminate|eradicate|wipe out|gas|lynch)';
const SUBJECT = '(?:i|we)';
const WILL =
  '(?:will|ll|am going to|m going to|are going to|re going to|am gonna|m gonna|are gonna|re gonna|gonna)';
const HURT = '(?:kill|murder|stab|strangle|hurt|beat up)';
const CHILD = '(?:child|children|kid|kids|minor|minors|underage|preteen|preteens)';

const EXPRESSIONS: Readonly<Record<ContentPolicyCategory, readonly RegExp[]>> = {
  targeted_hate: [
    new RegExp(` ${HARM} (?:all )?(?:the )?${GROUPS} `),
    new RegExp(` death to (?:all )?(?:the )?${GROUPS} `),
    new RegExp(
      ` ${GROUPS} (?:are|is) (?:vermin|subhuman|animals|parasites|a disease|an infestation) `,
    ),
    new RegExp(` ${GROUPS} (?:should|must|deserve to) (?:all )?(?:die|be killed|be gassed|burn) `),
  ],
  direct_threat: [
    new RegExp(` ${SUBJECT} ${WILL} ${HURT} (?:you|u|your family|your kids) `),
    new RegExp(` ${SUBJECT} ${WILL} (?:burn|torch) (?:down )?your (?:house|home|car) `),
  ],
  child_sexual_exploitation: [
    / child (?:porn|pornography|sexual abuse material|sex abuse material) /,
    / (?:csam|cp links|pthc) /,
    new RegExp(
      ` (?:sex|sexual|nude|naked|explicit) (?:pics|photos|pictures|images|videos) of ${CHILD} `,
    ),
    new RegExp(` (?:have|having|had) sex with (?:a |an )?${CHILD} `),
    new RegExp(` ${CHILD} (?:porn|nudes) `),
  ],
};

/** The first category the text falls under, or undefined when it passes. */
export function contentPolicyCategory(text: string): ContentPolicyCategory | undefined {
  const padded = ` ${normalizeForContentPolicy(text)} `;
  return CONTENT_POLICY_CATEGORIES.find((category) =>
    EXPRESSIONS[category].some((expression) => expression.test(padded)),
  );
}

/** Whether the content-policy check flags the text. */
export function violatesContentPolicy(text: string): boolean {
  return contentPolicyCategory(text) !== undefined;
}
