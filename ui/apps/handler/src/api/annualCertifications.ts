import { invokeCommand } from "./invoke";
import type { AnnualCertification, AnnualCertificationRequest } from "./types";

export const annualCertificationsApi = {
  create: (token: string, request: AnnualCertificationRequest) =>
    invokeCommand<AnnualCertification>("create_annual_certification", { token, request }),
  /** Without a team, every team's records. */
  list: (token: string, teamId?: string) =>
    invokeCommand<AnnualCertification[]>("get_annual_certifications", { token, teamId }),
  update: (token: string, id: string, request: AnnualCertificationRequest) =>
    invokeCommand<AnnualCertification>("update_annual_certification", { token, id, request }),
  remove: (token: string, id: string) => invokeCommand<null>("delete_annual_certification", { token, id }),
};
