import os
from typing import IO, Any, Literal, Optional, Tuple, Union, overload

import numpy
import numpy.typing

_Source = Union[str, os.PathLike, bytes, bytearray, memoryview, IO[bytes], Any]
_Dest = Union[str, bytes, os.PathLike, IO[bytes]]

__version__: str

class Error(Exception):
    status: int
    code: Optional[str]
    path: Optional[str]
    fact: Optional[str]

class ModuleError(Error): ...
class InputError(Error, ValueError): ...
class OutputError(Error, OSError): ...
class ZuntgaWarning(UserWarning): ...

@overload
def read(source: _Source, *, palette: Literal[False] = ..., partial: bool = ..., module_values: bool = ...,
         max_memory: Optional[int] = ...) -> numpy.ndarray: ...
@overload
def read(source: _Source, *, palette: Literal[True], partial: bool = ..., module_values: bool = ...,
         max_memory: Optional[int] = ...) -> Tuple[numpy.ndarray, Optional[numpy.ndarray]]: ...
def info(source: _Source, *, max_memory: Optional[int] = ...) -> dict: ...
def write(dest: _Dest, array: numpy.typing.ArrayLike, depth: Literal[16, 24, 32] = ..., rle: bool = ...,
          kind: Optional[Literal["rgb", "grey", "gray", "palette"]] = ..., *,
          palette: Optional[numpy.typing.ArrayLike] = ..., no_clobber: bool = ...,
          max_memory: Optional[int] = ...) -> None: ...
def load_module(path: Optional[Union[str, os.PathLike]] = ...) -> Any: ...
def module_path() -> str: ...
