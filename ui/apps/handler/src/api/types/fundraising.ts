// Fundraisers with their costs, donations, files and tasks, and donors.

export interface Fundraiser {
  id: string;
  fundraiser_name: string;
  fundraiser_type: string;
  fundraiser_date: string;
  location: string;
  location_contact_name: string | null;
  location_contact_phone: string | null;
  location_contact_email: string | null;
  image_path: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

export interface FundraiserStats {
  money_received: number;
  outstanding: number;
  total_overhead: number;
  net_proceeds: number;
}

export interface Donor {
  id: string;
  business_name: string;
  contact_name: string | null;
  address: string | null;
  phone_number: string | null;
  email: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

export interface FundraiserTask {
  id: string;
  fundraiser_id: string;
  title: string;
  description: string | null;
  assigned_to: string[];
  due_date: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

export interface FundraiserCost {
  id: string;
  fundraiser_id: string;
  cost_type: string;
  description: string;
  amount: number;
  date: string;
  entered_by: string;
  entered_by_name: string;
  created_at: string;
}

export interface FundraiserDonation {
  id: string;
  fundraiser_id: string;
  date: string;
  amount: number;
  received: boolean;
  business_name: string;
  contact_name: string | null;
  address: string | null;
  contact_phone: string | null;
  contact_email: string | null;
  entered_by: string;
  entered_by_name: string;
  created_at: string;
}

export interface FundraiserFile {
  id: string;
  fundraiser_id: string;
  title: string;
  file_name: string;
  file_path: string;
  file_size: number;
  file_type: string;
  uploaded_by: string;
  uploaded_by_name: string;
  uploaded_at: string;
}

export interface CreateFundraiserRequest {
  fundraiser_name: string;
  fundraiser_type: string;
  fundraiser_date: string;
  location: string;
  location_contact_name?: string;
  location_contact_phone?: string;
  location_contact_email?: string;
  status?: string;
}

export interface UpdateFundraiserRequest {
  fundraiser_name?: string;
  fundraiser_type?: string;
  fundraiser_date?: string;
  location?: string;
  location_contact_name?: string;
  location_contact_phone?: string;
  location_contact_email?: string;
  image_path?: string;
  status?: string;
}

export interface CreateDonorRequest {
  business_name: string;
  contact_name?: string;
  address?: string;
  phone_number?: string;
  email?: string;
  notes?: string;
}

export interface UpdateDonorRequest {
  business_name?: string;
  contact_name?: string;
  address?: string;
  phone_number?: string;
  email?: string;
  notes?: string;
}

export interface CreateFundraiserCostRequest {
  fundraiser_id: string;
  cost_type: string;
  description: string;
  amount: number;
  date: string;
}

export interface UpdateFundraiserCostRequest {
  cost_type?: string;
  description?: string;
  amount?: number;
  date?: string;
}

export interface CreateFundraiserDonationRequest {
  fundraiser_id: string;
  date: string;
  amount: number;
  received: boolean;
  business_name: string;
  contact_name?: string;
  address?: string;
  contact_phone?: string;
  contact_email?: string;
}

export interface UpdateFundraiserDonationRequest {
  date?: string;
  amount?: number;
  received?: boolean;
  business_name?: string;
  contact_name?: string;
  address?: string;
  contact_phone?: string;
  contact_email?: string;
}

export interface CreateFundraiserTaskRequest {
  fundraiser_id: string;
  title: string;
  description?: string;
  assigned_to: string[];
  due_date?: string;
}

export interface UpdateFundraiserTaskRequest {
  title?: string;
  description?: string;
  assigned_to?: string[];
  due_date?: string;
  status?: string;
}

export interface UploadFundraiserFileRequest {
  fundraiser_id: string;
  title: string;
  file_path: string;
}
