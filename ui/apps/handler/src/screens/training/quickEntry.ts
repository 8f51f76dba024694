// What Quick Entry tells the user: each document that could not be attached
// as it is refused, and at the end the logs saved with every such document.
import { userSentence } from "../../lib/errors";
import { pathFileName } from "../../lib/paths";

/** A document whose log was saved without it, and why. */
export interface RefusedDocument {
  name: string;
  reason: string;
}

export function refusedDocument(path: string, failure: unknown): RefusedDocument {
  return { name: pathFileName(path), reason: userSentence(failure) };
}

/** The line for one refused document: its name, then the back end's reason. */
export function refusalLine(refused: RefusedDocument): string {
  return `"${refused.name}": ${refused.reason}`;
}

/** Shown at the foot of the form when the log just saved lost its document. */
export function refusedNowText(refused: RefusedDocument): string {
  return `The training log was saved without its document ${refusalLine(refused)}`;
}

/** The end of Quick Entry: how many logs were saved, and each document not attached. */
export interface QuickEntryEnd {
  summary: string;
  refusals: string[];
}

export function quickEntryEnd(saved: number, refused: readonly RefusedDocument[]): QuickEntryEnd {
  if (refused.length === 0) return { summary: `Successfully imported ${saved} training records!`, refusals: [] };
  const records = saved === 1 ? "1 training record" : `${saved} training records`;
  const documents =
    refused.length === 1
      ? "1 document was not attached; its log was saved without it:"
      : `${refused.length} documents were not attached; their logs were saved without them:`;
  return { summary: `Imported ${records}. ${documents}`, refusals: refused.map(refusalLine) };
}
