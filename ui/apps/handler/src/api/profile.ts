import { invokeCommand } from "./invoke";
import type { K9Request, Team, UpdateProfileRequest, User } from "./types";

// The signed-in user's own dogs and profile. The page's API groups take these
// over: authApi.updateProfile, teamsApi.getMyK9s and the rest.
export const profileApi = {
  getMyK9s: (token: string) => invokeCommand<Team[]>("get_my_k9s", { token }),
  addMyK9: (token: string, request: K9Request) => invokeCommand<Team>("add_my_k9", { token, request }),
  updateMyK9: (token: string, teamId: string, request: K9Request) =>
    invokeCommand<Team>("update_my_k9", { token, teamId, request }),
  deleteMyK9: (token: string, teamId: string) => invokeCommand<null>("delete_my_k9", { token, teamId }),
  updateProfile: (token: string, request: UpdateProfileRequest) =>
    invokeCommand<User>("update_profile", { token, request }),
};
