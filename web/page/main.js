// The page's parts, put together.
{
  const status = new JobStatus(new Engine());
  const listing = new Listing(status);
  new PreviewPanel(listing);
  bindArchiveActions(listing, status);
  new ArchiveEdit(listing, new MemberSelection(listing), status);
  bindPickers(listing, status);
  bindDropping(listing, status);
  status.setBusy(false);
}
