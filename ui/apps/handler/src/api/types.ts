// Result and request records the page reads and sends. Records of screens that
// are not built yet stay `unknown` until their screen gives them a shape.

export type Json = unknown;

export interface User {
  id: string;
  username: string;
  full_name: string;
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

export interface BugReportInput {
  title: string;
  description: string;
  steps_to_reproduce?: string;
  severity?: string;
  app_version?: string;
  reporter_name?: string;
}

export interface ModelStatus {
  present: boolean;
  path: string;
  size_bytes: number;
}

export interface ResourceCredentialStatus {
  has_credentials: boolean;
  email: string | null;
}

export interface ResourceBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}
