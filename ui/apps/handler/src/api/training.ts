import { invokeCommand } from "./invoke";
import type { Certification, ExpiringCertification, Json, TrainingLog } from "./types";

export const trainingApi = {
  createTrainingLog: (token: string, request: Json) =>
    invokeCommand<TrainingLog>("create_training_log", { token, request }),
  getTrainingLogs: (token: string, handlerId: string) =>
    invokeCommand<TrainingLog[]>("get_training_logs", { token, handlerId }),
  createCertification: (token: string, handlerId: string, request: Json) =>
    invokeCommand<Certification>("create_certification", { token, handlerId, request }),
  getExpiringCertifications: (token: string, days: number) =>
    invokeCommand<ExpiringCertification[]>("get_expiring_certifications", { token, days }),
};
