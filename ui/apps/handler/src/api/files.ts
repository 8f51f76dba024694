import { invokeCommand } from "./invoke";

// The general file store and the stored team photos.
export const filesApi = {
  /** A team photo as a data address the page can show. */
  getTeamPhotoData: (token: string, photoPath: string) => invokeCommand<string>("get_team_photo_data", { token, photoPath }),
};
