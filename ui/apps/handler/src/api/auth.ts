import { invokeCommand } from "./invoke";
import type { AuthResponse, CreateUserRequest, UpdateProfileRequest, User } from "./types";

export const authApi = {
  login: (username: string, password: string) =>
    invokeCommand<AuthResponse>("login", { request: { username, password } }),
  devLogin: () => invokeCommand<AuthResponse>("dev_login"),
  logout: (token: string) => invokeCommand<null>("logout", { token }),
  createUser: (token: string, request: CreateUserRequest) =>
    invokeCommand<User>("create_user", { token, request }),
  getCurrentUser: (token: string) => invokeCommand<User>("get_current_user", { token }),
  updateProfile: (token: string, request: UpdateProfileRequest) =>
    invokeCommand<User>("update_profile", { token, request }),
  getAllUsers: (token: string) => invokeCommand<User[]>("get_all_users", { token }),
  registerFirstUser: (request: CreateUserRequest) =>
    invokeCommand<User>("register_first_user", { request }),
  checkIfFirstRun: () => invokeCommand<boolean>("check_if_first_run"),
};
