import type { CreateUserRequest } from "../../api/types";

export interface FirstRunFields {
  fullName: string;
  badgeNumber: string;
  username: string;
  password: string;
  confirmPassword: string;
}

/** The first failing check's text, or null when the form may be sent. */
export function firstRunError(f: FirstRunFields): string | null {
  if (!f.username.trim() || !f.password.trim() || !f.fullName.trim()) {
    return "Username, password, and full name are required";
  }
  if (f.password !== f.confirmPassword) return "Passwords do not match";
  if (f.password.length < 6) return "Password must be at least 6 characters";
  return null;
}

export function firstUserRequest(f: FirstRunFields): CreateUserRequest {
  const request: CreateUserRequest = {
    username: f.username.trim(),
    password: f.password,
    full_name: f.fullName.trim(),
    role: "supervisor",
  };
  const badge = f.badgeNumber.trim();
  if (badge) request.badge_number = badge;
  return request;
}
