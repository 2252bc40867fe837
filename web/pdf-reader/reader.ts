// The reader page's script: the page logic over the PDF engine, answering the window that frames
// it.

import { createPdfEngine } from './engine';
import { startReaderPage } from './reader-page';

const vendor = new URL('vendor/', document.baseURI);

startReaderPage({
  window,
  parent: window.parent,
  createEngine: () => createPdfEngine(vendor),
});
