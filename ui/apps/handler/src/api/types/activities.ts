// Field activities, their media, analytics and trends.

interface ActivityBase {
  id: string;
  team_id: string;
  handler_id: string;
  activity_date: string;
}

export interface PatrolSearch extends ActivityBase {
  case_number: string | null;
  /** Environment names joined by ",". */
  environment: string;
  /** Compact JSON object text. */
  environment_counts: string | null;
  total_areas: number;
  locate: boolean;
  guard_and_bark: boolean;
  surrender: boolean;
  apprehension: boolean;
  notes: string | null;
  created_at: string;
}

export interface Track extends ActivityBase {
  case_number: string | null;
  subject_type: string;
  locate: boolean;
  apprehension: boolean;
  guard_and_bark: boolean;
  surrender: boolean;
  notes: string | null;
  created_at: string;
}

export interface Detection extends ActivityBase {
  case_number: string | null;
  specialty: string;
  /** Environment names joined by ",". */
  environment: string;
  quantity: number;
  traffic_stop: boolean;
  search_warrant: boolean;
  alerts: boolean;
  alert_count: number;
  contraband_located: boolean;
  contraband_description: string | null;
  notes: string | null;
  created_at: string;
}

export interface HandlerActivity extends ActivityBase {
  arrests: number;
  cases_taken: number;
  citations_issued: number;
  vehicles_towed: number;
  notes: string | null;
  created_at: string;
}

export interface HandlerProtection extends ActivityBase {
  case_number: string | null;
  incident_description: string;
  notes: string | null;
  created_at: string;
}

export interface ActivityMediaResponse {
  id: string;
  activity_type: string;
  activity_id: string;
  file_path: string;
  file_name: string;
  file_type: string;
  file_size: number;
  is_video: boolean;
  uploaded_by: string;
  created_at: string;
}

export interface ActivityAnalytics {
  total_patrol_searches: number;
  total_tracks: number;
  total_detections: number;
  total_deployments: number;
  total_locates: number;
  total_apprehensions: number;
  total_surrenders: number;
  total_guard_and_bark: number;
  total_alerts: number;
  total_contraband: number;
  total_arrests: number;
  total_citations: number;
  total_cases_taken: number;
  total_vehicles_towed: number;
  total_protection: number;
  detection_business: number;
  detection_residence: number;
  detection_vehicle: number;
  success_rate: number;
  detection_accuracy: number;
  patrol_efficiency: number;
  total_training_minutes: number;
  patrol_tracking_deployments: number;
  patrol_success_rate: number;
  detection_callouts: number;
  total_searches: number;
  contraband_hit_rate: number;
  alert_accuracy: number;
}

export interface MonthlyTrendPoint {
  /** YYYY-MM */
  month: string;
  patrol: number;
  tracks: number;
  detections: number;
  deployments: number;
  locates: number;
  apprehensions: number;
  contraband: number;
}

export interface DailyTrendPoint {
  /** YYYY-MM-DD */
  day: string;
  patrol: number;
  tracks: number;
  detections: number;
  deployments: number;
}

export interface ActivityTrends {
  monthly: MonthlyTrendPoint[];
  daily: DailyTrendPoint[];
}

export interface PatrolSearchRequest {
  team_id: string;
  activity_date: string;
  case_number?: string;
  environment: string[];
  /** How many of each area were searched, by area name. */
  environment_counts?: Record<string, number>;
  locate: boolean;
  guard_and_bark: boolean;
  surrender: boolean;
  apprehension: boolean;
  notes?: string;
}

export interface TrackRequest {
  team_id: string;
  activity_date: string;
  case_number?: string;
  subject_type: string;
  locate: boolean;
  apprehension: boolean;
  guard_and_bark: boolean;
  surrender: boolean;
  notes?: string;
}

export interface DetectionRequest {
  team_id: string;
  activity_date: string;
  case_number?: string;
  specialty: string;
  environment: string[];
  quantity: number;
  traffic_stop: boolean;
  search_warrant: boolean;
  alerts: boolean;
  alert_count: number;
  contraband_located: boolean;
  contraband_description?: string;
  notes?: string;
}

export interface HandlerActivityRequest {
  team_id: string;
  activity_date: string;
  arrests: number;
  cases_taken: number;
  citations_issued: number;
  vehicles_towed: number;
  notes?: string;
}

export interface HandlerProtectionRequest {
  team_id: string;
  activity_date: string;
  case_number?: string;
  incident_description: string;
  notes?: string;
}

export interface UploadActivityMediaRequest {
  activity_type: string;
  activity_id: string;
  file_path: string;
  file_name: string;
  file_type: string;
  file_size: number;
  is_video: boolean;
}
