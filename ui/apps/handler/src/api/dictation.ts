import { invokeCommand } from "./invoke";
import type { ModelStatus, TranscriptResult } from "./types";

export const dictationApi = {
  modelStatus: (token: string) => invokeCommand<ModelStatus>("dictation_model_status", { token }),
  downloadModel: (token: string) => invokeCommand<ModelStatus>("download_dictation_model", { token }),
  setModelPath: (token: string, path: string) => invokeCommand<ModelStatus>("set_dictation_model_path", { token, path }),
  start: (token: string) => invokeCommand<null>("start_dictation", { token }),
  stop: (token: string) => invokeCommand<TranscriptResult>("stop_dictation", { token }),
  cancel: (token: string) => invokeCommand<null>("cancel_dictation", { token }),
};

/** Sent while `download_dictation_model` runs: the bytes so far and the bytes expected. */
export const modelDownloadEvent = "dictation:model-download";
export interface ModelDownloadProgress {
  received_bytes: number;
  expected_bytes: number;
}
