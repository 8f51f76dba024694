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
