"""What a new build must show before it goes into force."""


def verify(folder, values):
    """Raises publishing.Refused, naming what is wrong, when the build in FOLDER does not match
    the settings VALUES."""
