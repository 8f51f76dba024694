import { invokeCommand } from "./invoke";
import type { CreateTeamRequest, Json, K9Request, Team } from "./types";

export const teamsApi = {
  createTeam: (token: string, request: CreateTeamRequest) => invokeCommand<Team>("create_team", { token, request }),
  getTeams: (token: string, status?: string) => invokeCommand<Team[]>("get_teams", { token, status }),
  getMyK9s: (token: string) => invokeCommand<Team[]>("get_my_k9s", { token }),
  addMyK9: (token: string, request: K9Request) => invokeCommand<Team>("add_my_k9", { token, request }),
  updateMyK9: (token: string, teamId: string, request: K9Request) =>
    invokeCommand<Team>("update_my_k9", { token, teamId, request }),
  deleteMyK9: (token: string, teamId: string) => invokeCommand<null>("delete_my_k9", { token, teamId }),
  getTeamById: (token: string, teamId: string) => invokeCommand<Team>("get_team_by_id", { token, teamId }),
  updateTeam: (token: string, teamId: string, request: Json) =>
    invokeCommand<Team>("update_team", { token, teamId, request }),
  deleteTeam: (token: string, teamId: string) => invokeCommand<null>("delete_team", { token, teamId }),
  uploadTeamFile: (token: string, request: Json) => invokeCommand<Json>("upload_team_file", { token, request }),
  getTeamFiles: (token: string, teamId: string) => invokeCommand<Json[]>("get_team_files", { token, teamId }),
  deleteTeamFile: (token: string, fileId: string) => invokeCommand<null>("delete_team_file", { token, fileId }),
  getTeamStats: (token: string, teamId: string, year?: number) =>
    invokeCommand<Json>("get_team_stats", { token, teamId, year }),
  // groupBy is sent for the screens' sake; the back end does not read it.
  getDetailedTeamStats: (token: string, teamId: string, year?: number, groupBy?: string) =>
    invokeCommand<Json>("get_detailed_team_stats", { token, teamId, year, groupBy }),
};
