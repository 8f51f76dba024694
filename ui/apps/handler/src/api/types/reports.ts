// Incident reports and their images.

export interface Report {
  id: string;
  case_number: string;
  report_types: string[];
  description: string | null;
  content: string | null;
  images: string[] | null;
  handler_id: string;
  handler_name: string | null;
  created_at: string;
  updated_at: string;
}

export interface UploadedReportImageInfo {
  path: string;
  filename: string;
}

export interface CreateReportRequest {
  case_number: string;
  report_types: string[];
  description?: string;
  content?: string;
  images?: string[];
}

export interface UpdateReportRequest {
  case_number?: string;
  report_types?: string[];
  description?: string;
  content?: string;
  images?: string[];
}

export interface UploadReportImageRequest {
  source_path: string;
  report_id: string;
}
