// Cells of the CSV files the program writes. A spreadsheet reads a cell that
// begins with = + - @, a tab or a carriage return as a formula; such a cell is
// written behind one apostrophe, and the program's own import takes that
// apostrophe off again, so what was written reads back unchanged.

// Apostrophes already in front count too, so that a value that itself begins
// with an apostrophe and a formula character survives the round trip.
const FORMULA_START = /^'*[=+\-@\t\r]/;

/** The cell as written: behind an apostrophe when a spreadsheet would take it for a formula. */
export function neutralisedCell(value: string): string {
  return FORMULA_START.test(value) ? "'" + value : value;
}

/** A cell as read back: the apostrophe that neutralisedCell put in front taken off. */
export function restoredCell(cell: string): string {
  return cell.startsWith("'") && FORMULA_START.test(cell) ? cell.slice(1) : cell;
}
