// The options of a choice question. A choice bound to the business's records
// may offer many; beyond eight it gets a search field and pages of six, and
// the chosen option stays in sight above the page it is not on.

import { useId, useState, type CSSProperties } from 'react';
import type { BusinessSkin } from '../business';
import { theme } from '../shell';
import type { ContextOption } from './model';

/** A bound choice with more options than this gets a search field and pages. */
export const OPTION_SEARCH_ABOVE = 8;
export const OPTIONS_PER_PAGE = 6;

export const NO_ELIGIBLE_RECORDS =
  'No eligible records are available. Contact the business if this is required.';
export const NO_MATCHING_OPTIONS = 'No matching options';
export const SELECTED_KEPT_ABOVE = '. Your selected option is kept above the results.';

export interface ChoiceOptionsProps {
  /** The id of the option group, which takes focus when the answer is refused. */
  readonly id: string;
  /** The question's label, which names the option group and the search field. */
  readonly label: string;
  /** The id of the heading that labels the group. */
  readonly labelledBy: string;
  /** Ids of the hint and error that describe the group. */
  readonly describedBy: string;
  readonly options: readonly ContextOption[];
  readonly bound: boolean;
  readonly value: string;
  readonly invalid: boolean;
  readonly skin: BusinessSkin;
  readonly onChoose: (value: string) => void;
}

/** One row of a single-choice list: a radio and its label, the chosen one in the business's tint. */
export const choiceRowStyle = (checked: boolean, skin: BusinessSkin): CSSProperties => ({
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  minHeight: 44,
  padding: '10px 14px',
  borderRadius: 12,
  border: `1px solid ${checked ? skin.line : theme.line}`,
  background: checked ? skin.tint : theme.surface,
  cursor: 'pointer',
});

const pageRange = (first: number, last: number, count: number) =>
  `${String(first)}–${String(last)} of ${String(count)} options`;

export function ChoiceOptions({
  id: groupId,
  label,
  labelledBy,
  describedBy,
  options,
  bound,
  value,
  invalid,
  skin,
  onChoose,
}: ChoiceOptionsProps) {
  const id = useId();
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(0);
  const searchable = bound && options.length > OPTION_SEARCH_ABOVE;

  const wanted = search.trim().toLowerCase();
  const matching = searchable
    ? options.filter((option) => option.label.toLowerCase().includes(wanted))
    : options;
  const pages = Math.max(1, Math.ceil(matching.length / OPTIONS_PER_PAGE));
  const shownPage = Math.min(page, pages - 1);
  const onPage = searchable
    ? matching.slice(shownPage * OPTIONS_PER_PAGE, (shownPage + 1) * OPTIONS_PER_PAGE)
    : options;
  const chosen = options.find((option) => option.value === value);
  const keptAbove = searchable && chosen !== undefined && !onPage.includes(chosen);
  const listed = keptAbove ? [chosen, ...onPage] : onPage;

  const range =
    matching.length === 0
      ? NO_MATCHING_OPTIONS
      : pageRange(
          shownPage * OPTIONS_PER_PAGE + 1,
          shownPage * OPTIONS_PER_PAGE + onPage.length,
          matching.length,
        );

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <p id={`${id}-choose`} style={{ margin: 0, color: theme.muted }}>
        {bound && options.length === 0 ? NO_ELIGIBLE_RECORDS : 'Choose one'}
      </p>
      {searchable && (
        <div style={{ display: 'flex', gap: 8, alignItems: 'flex-end', flexWrap: 'wrap' }}>
          <div className="kl-field" style={{ flex: '1 1 240px' }}>
            <label htmlFor={`${id}-search`}>{`Find an option for ${label}`}</label>
            <input
              id={`${id}-search`}
              type="text"
              enterKeyHint="search"
              autoComplete="off"
              value={search}
              aria-controls={groupId}
              onChange={(event) => {
                setSearch(event.target.value);
                setPage(0);
              }}
            />
          </div>
          {search !== '' && (
            <button
              type="button"
              onClick={() => {
                setSearch('');
                setPage(0);
              }}
            >
              Clear option search
            </button>
          )}
        </div>
      )}
      {options.length > 0 && (
        <div
          id={groupId}
          tabIndex={-1}
          role="radiogroup"
          aria-labelledby={labelledBy}
          aria-describedby={`${id}-choose ${describedBy}`.trim()}
          aria-invalid={invalid || undefined}
          style={{ display: 'flex', flexDirection: 'column', gap: 8 }}
        >
          {listed.map((option) => {
            const checked = option.value === value;
            return (
              <label key={option.value} style={choiceRowStyle(checked, skin)}>
                <input
                  type="radio"
                  name={`${id}-choice`}
                  value={option.value}
                  checked={checked}
                  onChange={() => {
                    onChoose(option.value);
                  }}
                  style={{ width: 18, height: 18, margin: 0 }}
                />
                <span>{option.label}</span>
              </label>
            );
          })}
        </div>
      )}
      {searchable && (
        <>
          <p role="status" style={{ margin: 0, color: theme.muted, fontSize: 13 }}>
            {range}
            {keptAbove && SELECTED_KEPT_ABOVE}
          </p>
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
            <button
              type="button"
              disabled={shownPage === 0}
              onClick={() => {
                setPage(shownPage - 1);
              }}
            >
              Previous options
            </button>
            <button
              type="button"
              disabled={shownPage >= pages - 1}
              onClick={() => {
                setPage(shownPage + 1);
              }}
            >
              Next options
            </button>
          </div>
        </>
      )}
    </div>
  );
}
