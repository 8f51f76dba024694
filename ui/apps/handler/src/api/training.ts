import { invokeCommand } from "./invoke";
import type {
  Certification,
  CreateCertificationRequest,
  CreateTrainingLogRequest,
  ExpiringCertification,
  TrainingLog,
} from "./types";

export const trainingApi = {
  createTrainingLog: (token: string, request: CreateTrainingLogRequest) =>
    invokeCommand<TrainingLog>("create_training_log", { token, request }),
  /** Without a handler, the signed-in user's own logs (everyone's for a supervisor). */
  getTrainingLogs: (token: string, handlerId?: string) =>
    invokeCommand<TrainingLog[]>("get_training_logs", { token, handlerId }),
  createCertification: (token: string, handlerId: string, request: CreateCertificationRequest) =>
    invokeCommand<Certification>("create_certification", { token, handlerId, request }),
  getExpiringCertifications: (token: string, days: number) =>
    invokeCommand<ExpiringCertification[]>("get_expiring_certifications", { token, days }),
};
