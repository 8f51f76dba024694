import { invokeCommand } from "./invoke";
import type { AuthResponse, EnableProtectionRequest, EnableProtectionResult, SecurityStatus } from "./types";

export const securityApi = {
  status: () => invokeCommand<SecurityStatus>("security_status"),
  localLogin: () => invokeCommand<AuthResponse>("security_local_login"),
  // Turning protection on changes who may open the program, so the back end
  // wants the caller's session as well as the new credentials.
  enableProtection: (token: string | null, request: EnableProtectionRequest) =>
    invokeCommand<EnableProtectionResult>("security_enable_protection", { token: token ?? undefined, request }),
  disableProtection: (token: string) => invokeCommand<null>("security_disable_protection", { token }),
  disableWithRecovery: (recoveryKey: string) =>
    invokeCommand<null>("security_disable_with_recovery", { request: { recovery_key: recoveryKey } }),
};
