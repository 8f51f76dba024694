// Training logs, certifications, K9 training logs, annual certifications and training sites.

export interface TrainingLog {
  id: string;
  handler_id: string;
  training_type: string;
  training_date: string;
  duration_minutes: number;
  description: string;
  /** Compact JSON array text. */
  skills_practiced: string | null;
  notes: string | null;
  /** Compact JSON array text. */
  video_files: string | null;
  created_at: string;
}

export interface Certification {
  id: string;
  handler_id: string;
  certification_name: string;
  certification_type: string;
  issue_date: string;
  expiration_date: string;
  issuing_agency: string;
  certificate_file: string | null;
  is_current: boolean;
  created_at: string;
}

export interface ExpiringCertification {
  certification: Certification;
  handler_name: string;
  days_until_expiration: number;
}

export interface K9TrainingLog {
  id: string;
  team_id: string;
  training_date: string;
  training_site_id: string | null;
  /** Training types joined by ",". */
  training_types: string;
  scenario_description: string | null;
  performance_rating: string;
  skills_demonstrated: string | null;
  areas_for_improvement: string | null;
  remediation_notes: string | null;
  trainer_name: string | null;
  trainer_organization: string | null;
  duration_minutes: number | null;
  weather_conditions: string | null;
  temperature: string | null;
  notes: string | null;
  /** Paths joined by ",". */
  document_files: string | null;
  photo_files: string | null;
  video_files: string | null;
  imported_from: string | null;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface SpecialtyEntry {
  specialty: string;
  result: string;
  score: string | null;
  notes: string | null;
}

export interface CertFile {
  path: string;
  name: string;
}

export interface AnnualCertification {
  id: string;
  team_id: string;
  cert_year: string;
  cert_date: string;
  expiration_date: string | null;
  issuing_agency: string | null;
  evaluator_name: string | null;
  specialties: SpecialtyEntry[];
  overall_notes: string | null;
  certificate_files: CertFile[];
  evaluation_files: CertFile[];
  video_files: CertFile[];
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface TrainingSite {
  id: string;
  site_name: string;
  address: string;
  contact_name: string | null;
  contact_phone: string | null;
  contact_email: string | null;
  training_types: string[];
  notes: string | null;
  images: string[] | null;
  featured_image: string | null;
  created_at: string;
  updated_at: string;
}

export interface UploadedImageInfo {
  path: string;
  filename: string;
}

export interface CreateTrainingLogRequest {
  training_type: string;
  training_date: string;
  duration_minutes: number;
  description: string;
  skills_practiced?: string[];
  notes?: string;
  video_files?: string[];
}

export interface CreateCertificationRequest {
  certification_name: string;
  certification_type: string;
  issue_date: string;
  expiration_date: string;
  issuing_agency: string;
  certificate_file?: string;
}

export interface K9TrainingLogRequest {
  team_id: string;
  training_date: string;
  training_site_id?: string;
  training_types: string[];
  scenario_description?: string;
  performance_rating: string;
  skills_demonstrated?: string;
  areas_for_improvement?: string;
  remediation_notes?: string;
  trainer_name?: string;
  trainer_organization?: string;
  duration_minutes?: number;
  weather_conditions?: string;
  temperature?: string;
  notes?: string;
}

export interface AnnualCertificationRequest {
  team_id: string;
  cert_year: string;
  cert_date: string;
  expiration_date?: string;
  issuing_agency?: string;
  evaluator_name?: string;
  specialties: SpecialtyEntryRequest[];
  overall_notes?: string;
  certificate_files?: CertFile[];
  evaluation_files?: CertFile[];
  video_files?: CertFile[];
}

export interface SpecialtyEntryRequest {
  specialty: string;
  result: string;
  score?: string;
  notes?: string;
}

export interface CreateTrainingSiteRequest {
  site_name: string;
  address: string;
  contact_name?: string;
  contact_phone?: string;
  contact_email?: string;
  training_types: string[];
  notes?: string;
  images?: string[];
  featured_image?: string;
}

export interface UpdateTrainingSiteRequest {
  site_name?: string;
  address?: string;
  contact_name?: string;
  contact_phone?: string;
  contact_email?: string;
  training_types?: string[];
  notes?: string;
  images?: string[];
  featured_image?: string;
}

export interface ExportSite {
  site_name: string;
  address: string;
  contact_name?: string;
  contact_phone?: string;
  contact_email?: string;
  training_types: string[];
  notes?: string;
  featured_image_filename?: string;
}

export interface UploadTrainingSiteImageRequest {
  source_path: string;
  site_id: string;
}
