// Users, sign-in, password protection, teams and their files and figures.

export interface User {
  id: string;
  username: string;
  full_name: string;
  /** "Supervisor", "Handler" or "Fundraiser". */
  role: string;
  badge_number: string | null;
  k9_name: string | null;
  k9_breed: string | null;
  k9_certification: string | null;
  email: string | null;
  created_at: string;
  is_active: boolean;
}

export interface AuthResponse {
  user: User;
  token: string;
}

export interface SecurityStatus {
  password_protection_enabled: boolean;
  protected_username: string | null;
}

export interface EnableProtectionRequest {
  username: string;
  password: string;
  full_name?: string;
  badge_number?: string;
}

export interface EnableProtectionResult {
  recovery_key: string;
}

export interface CreateUserRequest {
  username: string;
  password: string;
  full_name: string;
  role: string;
  badge_number?: string;
}

export interface UpdateProfileRequest {
  full_name: string;
  email?: string;
}

export interface Team {
  id: string;
  handler_name: string;
  k9_name: string;
  photo_path: string | null;
  breed: string | null;
  k9_birthdate: string | null;
  k9_purchase_date: string | null;
  supplier_info: string | null;
  status: string;
  specialties: string[];
  created_at: string;
  updated_at: string;
}

export interface TeamFile {
  id: string;
  team_id: string;
  file_type: string;
  filename: string;
  filepath: string;
  file_size: number;
  uploaded_at: string;
}

export interface TeamStats {
  total_deployments: number;
  total_training_hours: number;
  certifications_count: number;
}

export interface DetailedTeamStats {
  total_deployments: number;
  suspect_located: number;
  give_ups: number;
  apprehensions: number;
  hits: number;
  assist_by_presence: number;
  physical_deployments: number;
  house_searches: number;
  vehicle_searches: number;
  yard_searches: number;
  tracking: number;
  article_searches: number;
  detection_searches: number;
}

export interface K9Request {
  k9_name: string;
  breed?: string;
  status?: string;
}

export interface CreateTeamRequest {
  handler_name: string;
  k9_name: string;
  username: string;
  password: string;
  badge_number?: string;
  photo_path?: string;
  breed?: string;
  k9_birthdate?: string;
  k9_purchase_date?: string;
  supplier_info?: string;
  status?: string;
  specialties?: string[];
}

export interface UpdateTeamRequest {
  handler_name: string;
  k9_name: string;
  photo_path?: string;
  breed?: string;
  k9_birthdate?: string;
  k9_purchase_date?: string;
  supplier_info?: string;
  status: string;
  specialties?: string[];
}

export interface UploadTeamFileRequest {
  team_id: string;
  file_type: string;
  source_path: string;
}
