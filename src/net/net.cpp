// Network and SOAP foundation.
