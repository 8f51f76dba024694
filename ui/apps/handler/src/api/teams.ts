import { invokeCommand } from "./invoke";
import { profileApi } from "./profile";
import type {
  CreateTeamRequest,
  DetailedTeamStats,
  Team,
  TeamFile,
  TeamStats,
  UpdateTeamRequest,
  UploadTeamFileRequest,
} from "./types";

export const teamsApi = {
  createTeam: (token: string, request: CreateTeamRequest) => invokeCommand<Team>("create_team", { token, request }),
  /** No status (absent or null) lists teams of every status. */
  getTeams: (token: string, status?: string | null) => invokeCommand<Team[]>("get_teams", { token, status }),
  getMyK9s: profileApi.getMyK9s,
  addMyK9: profileApi.addMyK9,
  updateMyK9: profileApi.updateMyK9,
  deleteMyK9: profileApi.deleteMyK9,
  getTeamById: (token: string, teamId: string) => invokeCommand<Team>("get_team_by_id", { token, teamId }),
  updateTeam: (token: string, teamId: string, request: UpdateTeamRequest) =>
    invokeCommand<Team>("update_team", { token, teamId, request }),
  deleteTeam: (token: string, teamId: string) => invokeCommand<null>("delete_team", { token, teamId }),
  uploadTeamFile: (token: string, request: UploadTeamFileRequest) => invokeCommand<TeamFile>("upload_team_file", { token, request }),
  getTeamFiles: (token: string, teamId: string) => invokeCommand<TeamFile[]>("get_team_files", { token, teamId }),
  deleteTeamFile: (token: string, fileId: string) => invokeCommand<null>("delete_team_file", { token, fileId }),
  getTeamStats: (token: string, teamId: string, year?: number) =>
    invokeCommand<TeamStats>("get_team_stats", { token, teamId, year }),
  // groupBy is sent for the screens' sake; the back end does not read it.
  getDetailedTeamStats: (token: string, teamId: string, year?: number, groupBy?: string) =>
    invokeCommand<DetailedTeamStats>("get_detailed_team_stats", { token, teamId, year, groupBy }),
};
