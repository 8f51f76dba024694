import { invokeCommand } from "./invoke";
import type { K9TrainingLog, K9TrainingLogRequest } from "./types";

export const k9TrainingApi = {
  createLog: (token: string, request: K9TrainingLogRequest) => invokeCommand<K9TrainingLog>("create_k9_training_log", { token, request }),
  /** Without a team, every team's logs. */
  getLogs: (token: string, teamId?: string) => invokeCommand<K9TrainingLog[]>("get_k9_training_logs", { token, teamId }),
  updateLog: (token: string, id: string, request: K9TrainingLogRequest) =>
    invokeCommand<K9TrainingLog>("update_k9_training_log", { token, id, request }),
  deleteLog: (token: string, id: string) => invokeCommand<null>("delete_k9_training_log", { token, id }),
  attachDocument: (token: string, trainingId: string, filePath: string, fileType: string) =>
    invokeCommand<K9TrainingLog>("attach_k9_training_document", { token, trainingId, filePath, fileType }),
};
