import { invokeCommand } from "./invoke";
import type { Json } from "./types";

export const trainingApi = {
  createTrainingLog: (token: string, request: Json) => invokeCommand<Json>("create_training_log", { token, request }),
  getTrainingLogs: (token: string, handlerId: string) =>
    invokeCommand<Json[]>("get_training_logs", { token, handlerId }),
  createCertification: (token: string, handlerId: string, request: Json) =>
    invokeCommand<Json>("create_certification", { token, handlerId, request }),
  getExpiringCertifications: (token: string, days: number) =>
    invokeCommand<Json[]>("get_expiring_certifications", { token, days }),
};

export const k9TrainingApi = {
  createLog: (token: string, request: Json) => invokeCommand<Json>("create_k9_training_log", { token, request }),
  getLogs: (token: string, teamId: string) => invokeCommand<Json[]>("get_k9_training_logs", { token, teamId }),
  updateLog: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_k9_training_log", { token, id, request }),
  deleteLog: (token: string, id: string) => invokeCommand<null>("delete_k9_training_log", { token, id }),
  attachDocument: (token: string, trainingId: string, filePath: string, fileType: string) =>
    invokeCommand<Json>("attach_k9_training_document", { token, trainingId, filePath, fileType }),
};

export const annualCertificationsApi = {
  create: (token: string, request: Json) => invokeCommand<Json>("create_annual_certification", { token, request }),
  list: (token: string, teamId: string) => invokeCommand<Json[]>("get_annual_certifications", { token, teamId }),
  update: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_annual_certification", { token, id, request }),
  remove: (token: string, id: string) => invokeCommand<null>("delete_annual_certification", { token, id }),
};

export const trainingSitesApi = {
  getTrainingSites: (token: string) => invokeCommand<Json[]>("get_training_sites", { token }),
  getTrainingSiteById: (token: string, siteId: string) =>
    invokeCommand<Json>("get_training_site_by_id", { token, siteId }),
  createTrainingSite: (token: string, request: Json) =>
    invokeCommand<Json>("create_training_site", { token, request }),
  updateTrainingSite: (token: string, siteId: string, request: Json) =>
    invokeCommand<Json>("update_training_site", { token, siteId, request }),
  deleteTrainingSite: (token: string, siteId: string) =>
    invokeCommand<null>("delete_training_site", { token, siteId }),
  uploadTrainingSiteImage: (token: string, request: Json) =>
    invokeCommand<Json>("upload_training_site_image", { token, request }),
  readTrainingSiteImage: (token: string, filePath: string) =>
    invokeCommand<string>("read_training_site_image", { token, filePath }),
  exportTrainingSites: (token: string) => invokeCommand<string>("export_training_sites", { token }),
  importTrainingSite: (token: string, site: Json, replaceId?: string | null) =>
    invokeCommand<Json>("import_training_site", { token, site, replaceId: replaceId ?? null }),
};
