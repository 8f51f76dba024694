import { invokeCommand } from "./invoke";
import type { CreateOffenseRequest, Offense, UpdateOffenseRequest } from "./types";

export const offensesApi = {
  getOffenses: (token: string) => invokeCommand<Offense[]>("get_offenses", { token }),
  createOffense: (token: string, request: CreateOffenseRequest) => invokeCommand<Offense>("create_offense", { token, request }),
  updateOffense: (token: string, offenseId: string, request: UpdateOffenseRequest) =>
    invokeCommand<Offense>("update_offense", { token, offenseId, request }),
  deleteOffense: (token: string, offenseId: string) => invokeCommand<null>("delete_offense", { token, offenseId }),
  /** Answers how many offenses were imported. */
  importOffenses: (token: string, offenses: CreateOffenseRequest[]) => invokeCommand<number>("import_offenses", { token, offenses }),
};
