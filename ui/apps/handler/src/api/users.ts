import { invokeCommand } from "./invoke";
import { profileApi } from "./profile";
import type {
  AuthResponse,
  CreateUserRequest,
  EnableProtectionRequest,
  EnableProtectionResult,
  SecurityStatus,
  User,
} from "./types";

export const authApi = {
  login: (username: string, password: string) =>
    invokeCommand<AuthResponse>("login", { request: { username, password } }),
  devLogin: () => invokeCommand<AuthResponse>("dev_login"),
  logout: (token: string) => invokeCommand<null>("logout", { token }),
  createUser: (token: string, request: CreateUserRequest) =>
    invokeCommand<User>("create_user", { token, request }),
  getCurrentUser: (token: string) => invokeCommand<User>("get_current_user", { token }),
  updateProfile: profileApi.updateProfile,
  getAllUsers: (token: string) => invokeCommand<User[]>("get_all_users", { token }),
  registerFirstUser: (request: CreateUserRequest) => invokeCommand<User>("register_first_user", { request }),
  checkIfFirstRun: () => invokeCommand<boolean>("check_if_first_run"),
};

export const securityApi = {
  status: () => invokeCommand<SecurityStatus>("security_status"),
  localLogin: () => invokeCommand<AuthResponse>("security_local_login"),
  // Turning protection on changes who may open the program, so the back end
  // wants the caller's session as well as the new credentials.
  enableProtection: (token: string, request: EnableProtectionRequest) =>
    invokeCommand<EnableProtectionResult>("security_enable_protection", { token, request }),
  disableProtection: (token: string) => invokeCommand<null>("security_disable_protection", { token }),
  disableWithRecovery: (recoveryKey: string) =>
    invokeCommand<null>("security_disable_with_recovery", { request: { recovery_key: recoveryKey } }),
};
