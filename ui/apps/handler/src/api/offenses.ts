import { invokeCommand } from "./invoke";
import type { Json, Offense } from "./types";

export const offensesApi = {
  getOffenses: (token: string) => invokeCommand<Offense[]>("get_offenses", { token }),
  createOffense: (token: string, request: Json) => invokeCommand<Offense>("create_offense", { token, request }),
  updateOffense: (token: string, offenseId: string, request: Json) =>
    invokeCommand<Offense>("update_offense", { token, offenseId, request }),
  deleteOffense: (token: string, offenseId: string) => invokeCommand<null>("delete_offense", { token, offenseId }),
  /** Answers how many offenses were imported. */
  importOffenses: (token: string, offenses: Json[]) => invokeCommand<number>("import_offenses", { token, offenses }),
};
