import { invokeCommand } from "./invoke";
import type { ResourceBounds, ResourceCredentialStatus } from "./types";

export const resourcesApi = {
  saveCredentials: (token: string, resourceId: string, email: string, password: string) =>
    invokeCommand<null>("save_resource_credentials", { token, resourceId, email, password }),
  getCredentialStatus: (token: string, resourceId: string) =>
    invokeCommand<ResourceCredentialStatus>("get_resource_credential_status", { token, resourceId }),
  deleteCredentials: (token: string, resourceId: string) =>
    invokeCommand<null>("delete_resource_credentials", { token, resourceId }),
  openResource: (token: string, resourceId: string, bounds: ResourceBounds) =>
    invokeCommand<null>("open_resource_window", { token, resourceId, bounds }),
  setResourceBounds: (resourceId: string, bounds: ResourceBounds) =>
    invokeCommand<null>("set_resource_bounds", { resourceId, bounds }),
  hideResource: (resourceId: string) => invokeCommand<null>("hide_resource_window", { resourceId }),
  showResource: (resourceId: string, bounds: ResourceBounds) =>
    invokeCommand<null>("show_resource_window", { resourceId, bounds }),
  closeResource: (resourceId: string) => invokeCommand<null>("close_resource_window", { resourceId }),
};
