import { invokeCommand } from "./invoke";
import type {
  CreateDonorRequest,
  CreateFundraiserCostRequest,
  CreateFundraiserDonationRequest,
  CreateFundraiserRequest,
  CreateFundraiserTaskRequest,
  Donor,
  Fundraiser,
  FundraiserCost,
  FundraiserDonation,
  FundraiserFile,
  FundraiserStats,
  FundraiserTask,
  Json,
  UpdateDonorRequest,
  UpdateFundraiserCostRequest,
  UpdateFundraiserDonationRequest,
  UpdateFundraiserRequest,
  UpdateFundraiserTaskRequest,
  UploadFundraiserFileRequest,
} from "./types";

export const fundraisingApi = {
  getFundraisers: (token: string) => invokeCommand<Fundraiser[]>("get_fundraisers", { token }),
  getFundraiserById: (token: string, fundraiserId: string) =>
    invokeCommand<Fundraiser>("get_fundraiser_by_id", { token, fundraiserId }),
  createFundraiser: (token: string, request: CreateFundraiserRequest) => invokeCommand<Fundraiser>("create_fundraiser", { token, request }),
  updateFundraiser: (token: string, fundraiserId: string, request: UpdateFundraiserRequest) =>
    invokeCommand<Fundraiser>("update_fundraiser", { token, fundraiserId, request }),
  deleteFundraiser: (token: string, fundraiserId: string) =>
    invokeCommand<null>("delete_fundraiser", { token, fundraiserId }),
  getFundraiserStats: (token: string, fundraiserId: string) =>
    invokeCommand<FundraiserStats>("get_fundraiser_stats", { token, fundraiserId }),
  getDonors: (token: string) => invokeCommand<Donor[]>("get_donors", { token }),
  createDonor: (token: string, request: CreateDonorRequest) => invokeCommand<Donor>("create_donor", { token, request }),
  updateDonor: (token: string, donorId: string, request: UpdateDonorRequest) =>
    invokeCommand<Donor>("update_donor", { token, donorId, request }),
  deleteDonor: (token: string, donorId: string) => invokeCommand<null>("delete_donor", { token, donorId }),
  /** The import's summary as the back end gives it. */
  importDonors: (token: string, filePath: string) => invokeCommand<Json>("import_donors", { token, filePath }),
  getFundraiserTasks: (token: string, fundraiserId: string) =>
    invokeCommand<FundraiserTask[]>("get_fundraiser_tasks", { token, fundraiserId }),
  getUserTasks: (token: string, userId: string) => invokeCommand<FundraiserTask[]>("get_user_tasks", { token, userId }),
  createFundraiserTask: (token: string, request: CreateFundraiserTaskRequest) =>
    invokeCommand<FundraiserTask>("create_fundraiser_task", { token, request }),
  updateFundraiserTask: (token: string, taskId: string, request: UpdateFundraiserTaskRequest) =>
    invokeCommand<FundraiserTask>("update_fundraiser_task", { token, taskId, request }),
  deleteFundraiserTask: (token: string, taskId: string) =>
    invokeCommand<null>("delete_fundraiser_task", { token, taskId }),
  getFundraiserCosts: (token: string, fundraiserId: string) =>
    invokeCommand<FundraiserCost[]>("get_fundraiser_costs", { token, fundraiserId }),
  createFundraiserCost: (token: string, request: CreateFundraiserCostRequest) =>
    invokeCommand<FundraiserCost>("create_fundraiser_cost", { token, request }),
  updateFundraiserCost: (token: string, costId: string, request: UpdateFundraiserCostRequest) =>
    invokeCommand<FundraiserCost>("update_fundraiser_cost", { token, costId, request }),
  deleteFundraiserCost: (token: string, costId: string) =>
    invokeCommand<null>("delete_fundraiser_cost", { token, costId }),
  getFundraiserDonations: (token: string, fundraiserId: string) =>
    invokeCommand<FundraiserDonation[]>("get_fundraiser_donations", { token, fundraiserId }),
  createFundraiserDonation: (token: string, request: CreateFundraiserDonationRequest) =>
    invokeCommand<FundraiserDonation>("create_fundraiser_donation", { token, request }),
  updateFundraiserDonation: (token: string, donationId: string, request: UpdateFundraiserDonationRequest) =>
    invokeCommand<FundraiserDonation>("update_fundraiser_donation", { token, donationId, request }),
  deleteFundraiserDonation: (token: string, donationId: string) =>
    invokeCommand<null>("delete_fundraiser_donation", { token, donationId }),
  getFundraiserFiles: (token: string, fundraiserId: string) =>
    invokeCommand<FundraiserFile[]>("get_fundraiser_files", { token, fundraiserId }),
  uploadFundraiserFile: (token: string, request: UploadFundraiserFileRequest) =>
    invokeCommand<FundraiserFile>("upload_fundraiser_file", { token, request }),
  deleteFundraiserFile: (token: string, fileId: string) =>
    invokeCommand<null>("delete_fundraiser_file", { token, fileId }),
};
