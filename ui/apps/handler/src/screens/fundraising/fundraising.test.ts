import { describe, expect, test } from "vitest";
import type { Donor, Fundraiser, FundraiserDonation } from "../../api/types";
import {
  capitalized,
  fileKind,
  localDate,
  pathFileName,
  reportFileName,
  reportMoney,
  searchDonors,
  shownIncome,
  sizeText,
  sortExpenses,
  sortFundraisers,
  taskStatusText,
  todayText,
  toggledAssignee,
  twoDecimalMoney,
  uploadProgress,
} from "./fundraising";

const fundraiser = (id: string, fundraiser_date: string) => ({ id, fundraiser_date }) as Fundraiser;
const donor = (business_name: string, contact_name: string | null, email: string | null) =>
  ({ id: business_name, business_name, contact_name, email }) as Donor;

describe("dates", () => {
  test("a calendar date is that day at local midnight", () => {
    const date = localDate("2025-03-01");
    expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([2025, 2, 1, 0]);
    expect(todayText(new Date(2025, 0, 5, 23, 59))).toBe("2025-01-05");
  });

  test("fundraisers newest first, equal dates in the order received", () => {
    const sorted = sortFundraisers([
      fundraiser("a", "2025-03-01"),
      fundraiser("b", "2025-10-15"),
      fundraiser("c", "2025-03-01"),
      fundraiser("d", "2024-12-31"),
    ]);
    expect(sorted.map((f) => f.id)).toEqual(["b", "a", "c", "d"]);
  });
});

describe("money texts", () => {
  test.each([
    [7, "$7.00"],
    [0.125, "$0.125"],
    [-1234.5, "$-1,234.50"],
    [1234567.891, "$1,234,567.891"],
    [0.1 + 0.2, "$0.30"],
  ])("report money of %s is %s", (value, text) => {
    expect(reportMoney(value)).toBe(text);
  });

  test("overview money has exactly two decimals; a missing value counts as 0", () => {
    expect(twoDecimalMoney(1234.5)).toBe("$1,234.50");
    expect(twoDecimalMoney(Math.abs(-50))).toBe("$50.00");
    expect(twoDecimalMoney(undefined)).toBe("$0.00");
    expect(twoDecimalMoney(6e9)).toBe("$6,000,000,000.00");
  });
});

describe("donor search", () => {
  const donors = [donor("Acme Tools", "Ann Lee", "ann@acme.test"), donor("Zeta Supply", null, null), donor("Bolt", "Zed", null)];

  test.each([
    ["", ["Acme Tools", "Zeta Supply", "Bolt"]],
    ["   ", ["Acme Tools", "Zeta Supply", "Bolt"]],
    ["ZE", ["Zeta Supply", "Bolt"]],
    ["acme.TEST", ["Acme Tools"]],
    [" lee", ["Acme Tools"]],
    [" acme", []],
    ["supply", ["Zeta Supply"]],
  ])("%j shows %j", (search, shown) => {
    expect(searchDonors(donors, search).map((d) => d.business_name)).toEqual(shown);
  });
});

describe("expenses and income", () => {
  const d = (id: string, date: string, amount: number, received: boolean) =>
    ({ id, date, amount, received }) as FundraiserDonation;
  const donations = [d("a", "2025-05-01", 50, true), d("b", "2025-05-03", 50, false), d("c", "2025-05-02", 80, true)];

  test("by date newest first, by amount largest first, ties in the order received", () => {
    expect(sortExpenses(donations as never, "date").map((x) => x.id)).toEqual(["b", "c", "a"]);
    expect(sortExpenses(donations as never, "amount").map((x) => x.id)).toEqual(["c", "a", "b"]);
  });

  test("the filter comes before the sort, and may leave nothing", () => {
    expect(shownIncome(donations, "received", "amount").map((x) => x.id)).toEqual(["c", "a"]);
    expect(shownIncome(donations, "pending", "date").map((x) => x.id)).toEqual(["b"]);
    expect(shownIncome([donations[0]], "pending", "date")).toEqual([]);
  });

  test("status texts and assignees", () => {
    expect(capitalized("planning")).toBe("Planning");
    expect(taskStatusText("in_progress")).toBe("in progress");
    expect(taskStatusText("a_b_c")).toBe("a b_c");
    expect(toggledAssignee(["u1"], "u2")).toEqual(["u1", "u2"]);
    expect(toggledAssignee(["u1", "u2"], "u1")).toEqual(["u2"]);
  });
});

describe("files", () => {
  test.each([
    ["photo.JPG", "picture"],
    ["clip.mkv", "video"],
    ["contract.pdf", "document"],
    ["backup.tar.gz", "other"],
    ["README", "other"],
  ])("%s is a %s", (name, kind) => {
    expect(fileKind(name)).toBe(kind);
  });

  test.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
  ])("%i bytes show as %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  test("names, progress and the report's file name", () => {
    expect(pathFileName("C:\\Users\\pat\\flyer.pdf")).toBe("flyer.pdf");
    expect(pathFileName("/home/pat/photos/gala.png")).toBe("gala.png");
    expect([1, 2, 3].map((k) => Math.round(uploadProgress(k, 3)))).toEqual([33, 67, 100]);
    expect(reportFileName("Spring Gala, 2025!")).toBe("Spring_Gala__2025__Report.pdf");
    expect(reportFileName("Café 🐕")).toBe("Caf____Report.pdf");
  });
});
