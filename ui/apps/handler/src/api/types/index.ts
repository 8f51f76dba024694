// Result and request records the page reads and sends, one file per group of
// back-end records. The contract test holds their keys to the command table's:
// a result's keys exactly, a request's to the keys its record reads.

/** A JSON value the page passes on without reading. */
export type Json = unknown;

export type * from "./activities";
export type * from "./diagnostics";
export type * from "./dictation";
export type * from "./fundraising";
export type * from "./linkedReports";
export type * from "./operations";
export type * from "./reports";
export type * from "./resources";
export type * from "./supervisorLink";
export type * from "./tasksFiles";
export type * from "./training";
export type * from "./users";
