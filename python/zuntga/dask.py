"""Batch conversion over a Dask cluster."""
