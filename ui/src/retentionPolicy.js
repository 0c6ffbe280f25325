// Two retention policies are the same when every field is, an absent field reading as null.
const policyFields = ['automatic', 'imageDays', 'textDays', 'maxBytes'];

export function samePolicy(a, b) {
  return (
    Boolean(a && b) && policyFields.every((field) => (a[field] ?? null) === (b[field] ?? null))
  );
}
