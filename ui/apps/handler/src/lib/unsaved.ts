// Asking before typed work is thrown away: a form or editor with changes the
// user has not saved asks once before it closes; one without asks nothing.

export const DISCARD_FORM_QUESTION = "Discard the changes you made to this form? They have not been saved.";
export const DISCARD_REPORT_QUESTION = "Close the report without saving? Your changes since the last save will be lost.";

/** Whether closing may go ahead: at once without changes, else when the user agrees to lose them. */
export function mayDiscard(changed: boolean, question: string): boolean {
  return !changed || window.confirm(question);
}

/** Whether the editor's content or photos differ from what was last saved. */
export function editorChanged(saved: { html: string; photos: readonly string[] }, html: string, photos: readonly string[]): boolean {
  return saved.html !== html || saved.photos.length !== photos.length || saved.photos.some((p, i) => p !== photos[i]);
}
