import { invokeCommand } from "./invoke";
import type {
  CreateTrainingSiteRequest,
  ExportSite,
  TrainingSite,
  UpdateTrainingSiteRequest,
  UploadTrainingSiteImageRequest,
  UploadedImageInfo,
} from "./types";

export const trainingSitesApi = {
  getTrainingSites: (token: string) => invokeCommand<TrainingSite[]>("get_training_sites", { token }),
  getTrainingSiteById: (token: string, siteId: string) =>
    invokeCommand<TrainingSite>("get_training_site_by_id", { token, siteId }),
  createTrainingSite: (token: string, request: CreateTrainingSiteRequest) =>
    invokeCommand<TrainingSite>("create_training_site", { token, request }),
  updateTrainingSite: (token: string, siteId: string, request: UpdateTrainingSiteRequest) =>
    invokeCommand<TrainingSite>("update_training_site", { token, siteId, request }),
  deleteTrainingSite: (token: string, siteId: string) =>
    invokeCommand<null>("delete_training_site", { token, siteId }),
  uploadTrainingSiteImage: (token: string, request: UploadTrainingSiteImageRequest) =>
    invokeCommand<UploadedImageInfo>("upload_training_site_image", { token, request }),
  /** The image file's bytes, one number (0 to 255) each. */
  readTrainingSiteImage: (token: string, filePath: string) =>
    invokeCommand<number[]>("read_training_site_image", { token, filePath }),
  /** The whole export document as one JSON text. */
  exportTrainingSites: (token: string) => invokeCommand<string>("export_training_sites", { token }),
  importTrainingSite: (token: string, site: ExportSite, replaceId?: string | null) =>
    invokeCommand<TrainingSite>("import_training_site", { token, site, replaceId: replaceId ?? null }),
};
