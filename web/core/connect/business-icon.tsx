import { businessSkin, type BrandFields } from '../business';

/** A business's icon: its own image, else its initials in its ink on its accent fill. Decorative. */
export function BusinessIcon({ brand, size = 40 }: { brand: BrandFields; size?: number }) {
  const skin = businessSkin(brand);
  const shape = { width: size, height: size, borderRadius: size / 4, flex: 'none' } as const;
  if (skin.iconDataUrl !== '') {
    return <img className="kl-business-icon" src={skin.iconDataUrl} alt="" style={shape} />;
  }
  return (
    <span
      className="kl-business-icon"
      aria-hidden="true"
      style={{
        ...shape,
        display: 'inline-grid',
        placeItems: 'center',
        background: skin.accent,
        color: skin.ink,
        fontWeight: 700,
        fontSize: Math.round(size * 0.4),
      }}
    >
      {skin.monogram}
    </span>
  );
}
