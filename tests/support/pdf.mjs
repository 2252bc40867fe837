import { deflateSync } from "node:zlib";

// Small PDF files made on the spot for the reader tests: one page of Helvetica text, shown
// `pages` times. A document of many pages lists the same page object again and again, so it stays
// small whatever its page count.

/** The bytes of a PDF whose every page shows `text` (Latin letters, digits and spaces only). */
export function textPdf({
  pages = 1,
  text = "Hello from the protected reader",
} = {}) {
  if (!/^[A-Za-z0-9 .,]*$/.test(text))
    throw new Error("textPdf takes plain text only");
  const content = `BT /F1 18 Tf 24 100 Td (${text}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${Array(pages).fill("3 0 R").join(" ")}] /Count ${pages} >>`,
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let body = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(body.length);
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets)
    body += `${String(offset).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

/**
 * The source of a function that, run by script in the reader's frame, answers what it got when it
 * reached for the application's page and for storage: each probe's value, or "refused" when the
 * browser stopped it, and the frame's own origin.
 */
export const READER_REACH = `() => {
  const probes = {
    parentDocument: () => window.parent.document.title,
    parentStorage: () => window.parent.localStorage.length,
    parentShell: () => typeof window.parent.__KILU_SHELL__,
    topDocument: () => window.top.document.title,
    ownStorage: () => window.localStorage.length,
    ownSessionStorage: () => window.sessionStorage.length,
    // Engines differ in how they refuse: some throw, some keep nothing.
    cookie: () => {
      document.cookie = "kilu_reader_probe=1";
      if (!document.cookie.includes("kilu_reader_probe")) throw new Error("not kept");
      return document.cookie;
    },
    indexedDB: () => typeof window.indexedDB.open("kilu-reader-probe"),
  };
  const answers = {};
  for (const [name, probe] of Object.entries(probes)) {
    try {
      answers[name] = probe();
    } catch {
      answers[name] = "refused";
    }
  }
  answers.origin = window.origin;
  return answers;
}`;

/** What READER_REACH answers in a reader frame that reaches nothing. */
export const REACHES_NOTHING = {
  parentDocument: "refused",
  parentStorage: "refused",
  parentShell: "refused",
  topDocument: "refused",
  ownStorage: "refused",
  ownSessionStorage: "refused",
  cookie: "refused",
  indexedDB: "refused",
  origin: "null",
};

/** A PDF of the given objects (numbered from 1, the catalogue first), its cross-reference table made up. */
function pdfOf(objects) {
  const parts = [Buffer.from("%PDF-1.4\n", "latin1")];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(length);
    const body = Buffer.concat([
      Buffer.from(`${index + 1} 0 obj\n`, "latin1"),
      Buffer.isBuffer(object) ? object : Buffer.from(object, "latin1"),
      Buffer.from("\nendobj\n", "latin1"),
    ]);
    parts.push(body);
    length += body.length;
  });
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets)
    tail += `${String(offset).padStart(10, "0")} 00000 n \n`;
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  parts.push(Buffer.from(tail, "latin1"));
  return Buffer.concat(parts);
}

/** A content stream, compressed, as a PDF stream object with `dictionary` entries added. */
function compressedStream(content, dictionary = "") {
  const packed = deflateSync(Buffer.from(content, "latin1"), { level: 9 });
  return Buffer.concat([
    Buffer.from(
      `<< ${dictionary} /Filter /FlateDecode /Length ${packed.length} >>\nstream\n`,
      "latin1",
    ),
    packed,
    Buffer.from("\nendstream", "latin1"),
  ]);
}

/**
 * A hostile page of `segments` line segments in one compressed content stream, so that a file of
 * a few dozen kilobytes asks for millions of drawing steps: each segment stroked on its own
 * (`strokes`), or all of them in one path.
 */
export function lineSegmentsPdf({ segments, shape = "strokes" }) {
  const segment = shape === "strokes" ? "0 0 m 400 200 l S\n" : "400 200 l 0 0 l\n";
  const content =
    shape === "strokes"
      ? segment.repeat(segments)
      : `0 0 m\n${segment.repeat(Math.ceil(segments / 2))}S\n`;
  return pdfOf([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R >>",
    compressedStream(content),
  ]);
}

/**
 * A hostile page of form XObjects nested `depth` deep, each drawing the one below it `fanOut`
 * times, the innermost one line: a few kilobytes that unfold into fanOut^depth drawings.
 */
export function nestedFormsPdf({ depth, fanOut }) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /XObject << /F${depth} ${4 + depth} 0 R >> >> /Contents ${5 + depth} 0 R >>`,
  ];
  const form = "/Type /XObject /Subtype /Form /BBox [0 0 400 200]";
  objects.push(compressedStream("0 0 m 400 200 l S", form));
  for (let level = 1; level <= depth; level += 1) {
    objects.push(
      compressedStream(
        `q /F${level - 1} Do Q\n`.repeat(fanOut),
        `${form} /Resources << /XObject << /F${level - 1} ${3 + level} 0 R >> >>`,
      ),
    );
  }
  objects.push(compressedStream(`/F${depth} Do`));
  return pdfOf(objects);
}
